// Secrets of the double: scrypt password hashes, random tokens and the signed
// short-lived tokens of the sync sockets.
import { createHash, createHmac, randomBytes, scrypt, timingSafeEqual } from 'node:crypto';

const SCRYPT_KEYLEN = 32;
// Cheaper than a production cost so that suites creating many accounts stay fast;
// still a salted memory-hard hash, never the password itself.
const SCRYPT_OPTIONS = { N: 1024, r: 8, p: 1 };

export function hashPassword(password) {
  const salt = randomBytes(16);
  return new Promise((resolve, reject) => {
    scrypt(password, salt, SCRYPT_KEYLEN, SCRYPT_OPTIONS, (err, key) => {
      if (err) reject(err);
      else resolve(`scrypt$${salt.toString('base64url')}$${key.toString('base64url')}`);
    });
  });
}

export function verifyPassword(password, stored) {
  const [kind, saltText, keyText] = String(stored || '').split('$');
  if (kind !== 'scrypt' || !saltText || !keyText) return Promise.resolve(false);
  const expected = Buffer.from(keyText, 'base64url');
  return new Promise((resolve) => {
    scrypt(password, Buffer.from(saltText, 'base64url'), expected.length, SCRYPT_OPTIONS, (err, key) => {
      resolve(!err && key.length === expected.length && timingSafeEqual(key, expected));
    });
  });
}

// URL-safe random text (base64url of `bytes` random bytes).
export function randomToken(bytes = 32) {
  return randomBytes(bytes).toString('base64url');
}

const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

// Upper-case code without look-alike characters, for join and pairing codes.
export function randomCode(length = 8) {
  const bytes = randomBytes(length);
  let out = '';
  for (const b of bytes) out += CODE_ALPHABET[b % CODE_ALPHABET.length];
  return out;
}

export function sha256Hex(data) {
  return createHash('sha256').update(data).digest('hex');
}

export function createTokenSigner(secret = randomBytes(32)) {
  const sign = (text) => createHmac('sha256', secret).update(text).digest('base64url');
  return {
    // A JSON Web Token (HS256) whose `exp` is in Unix seconds.
    sign(claims) {
      const header = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');
      const payload = Buffer.from(JSON.stringify(claims)).toString('base64url');
      return `${header}.${payload}.${sign(`${header}.${payload}`)}`;
    },
    // The claims of a token with a valid signature that has not expired, else null.
    verify(token, nowSeconds = Math.floor(Date.now() / 1000)) {
      if (typeof token !== 'string') return null;
      const parts = token.split('.');
      if (parts.length !== 3) return null;
      const expected = Buffer.from(sign(`${parts[0]}.${parts[1]}`));
      const given = Buffer.from(parts[2]);
      if (expected.length !== given.length || !timingSafeEqual(expected, given)) return null;
      let claims;
      try {
        claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
      } catch {
        return null;
      }
      if (!claims || typeof claims.exp !== 'number' || claims.exp <= nowSeconds) return null;
      return claims;
    },
  };
}
