// Generates url_cases.json: how the WHATWG URL parser of Node reads each
// input. Run once with `node gen_url_cases.mjs > url_cases.json`; the C++
// parser's test reads the result. Inputs use only the characters a server
// address may contain: ASCII letters, digits and - . / : [ ] _ ~
const inputs = [
  // schemes
  "https://example.com", "HTTPS://EXAMPLE.COM", "hTtP://LocalHost:3000", "http://example.com",
  "ftp://example.com", "ws://localhost", "wss://x", "file:///x", "file://localhost/x", "file://abc/x",
  "file:x", "file:/x", "file:C:/x", "file://C:/x", "file:///C:/a/..", "file://abc/C:/x", "file://[::1]/x",
  "foo:bar", "foo:/a/b", "foo://", "foo://h", "foo://h:99999", "foo://h:8080/p", "foo://[::1]/x",
  "foo://a[b", "foo://a]b", "foo://:80", "foo://h:", "foo:", "mailto:x", "web-x.y:z",
  "a:b", "1http://x", "-x://y", "localhost:8080", "example.com", "//x", "/x", "", ":", "x", "x:",
  // special authority slashes
  "https:example.com", "https:/example.com", "https:///example.com", "https:////example.com/p",
  "https:", "https:/", "https://", "https:///", "http::80", "https://:443", "https://:",
  // domains
  "https://Example.COM/Path", "https://a..b", "https://a.", "https://.", "https://..", "https://a_b~c",
  "https://-a-", "https://ab--cd", "https://~", "https://_", "https://a[b", "https://a]b",
  "https://a[b:80]", "https://xn--nxasmq6b.com", "https://XN--NXASMQ6B.com", "https://xn--", "https://xn--a",
  "https://xn--ls8h", "https://xn--abc-", "https://xn--abc", "https://xn--xn--abc-9ka", "https://a.xn--zz",
  "https://xn--1ca", "https://xn--bcher-kva.example",
  "https://" + "a".repeat(64) + ".com", "https://" + "a.".repeat(130) + "com",
  // IPv4
  "http://127.0.0.1", "http://127.1", "http://127.0.1", "http://0x7f.1", "http://0X7F.0.0.1",
  "http://017700000001", "http://0177.0.0.1", "http://2130706433", "http://127.0.0.1.", "http://127.0.0.1..",
  "https://1.2.3.4.5", "https://1.2.3.4.5.", "https://256.1.1.1", "https://1.2.3.256", "https://1.2.65536",
  "https://1.16777216", "https://4294967295", "https://4294967296", "https://0x100000000", "https://0x",
  "https://0x.0x.0", "https://09", "https://08.1", "https://1.2.3.09", "https://0", "https://00",
  "https://1..2", "https://a.1", "https://1.a", "https://a.0x1", "https://a.0xg", "https://0xg",
  "https://99999999999999999999", "https://1.2.3.4:443", "https://0x7f000001/", "https://.1", "https://1.",
  "https://1.2.3.4.", "https://000000000000000000000001", "https://0x00000000000000000001",
  // IPv6
  "http://[::1]", "http://[0:0:0:0:0:0:0:1]", "https://[::]", "https://[1:2:3:4:5:6:7:8]",
  "https://[1:0:0:2:0:0:0:3]", "https://[1:0:0:2:0:0:3:4]", "https://[0:0:1:0:0:0:0:0]",
  "https://[1:0:0:0:0:0:0:0]", "https://[ABCD::EF]", "https://[0001:02:003::]", "https://[::ffff:127.0.0.1]",
  "https://[::127.0.0.1]", "https://[1:2:3:4:5:6:1.2.3.4]", "https://[1:2:3:4:5:6:7:1.2.3.4]",
  "https://[1::2::3]", "https://[1:2:3:4:5:6:7:8:9]", "https://[1:2:3:4:5:6:7]", "https://[::1",
  "https://[g::]", "https://[::1.2.3]", "https://[::1.2.3.4.5]", "https://[::01.2.3.4]", "https://[::1.2.3.256]",
  "https://[12345::]", "https://[1:2:3:4:5:6:7::]", "https://[::1:2:3:4:5:6:7]", "https://[:1]",
  "https://[1:]", "https://[1::]", "https://[]", "https://[::1]x", "https://[::1]:8080", "https://[::1]:443",
  "https://[::.1.2.3]", "https://[::1.]", "https://x[::1]", "https://[::1]]", "https://[[::1]]",
  "https://[0:0:0:0:0:0:0:0]", "https://[1:0:0:0:1:0:0:1]",
  // ports
  "https://h:443", "https://h:0443", "http://h:80", "http://h:443", "https://h:80", "https://h:65535",
  "https://h:65536", "https://h:8080", "https://h:", "https://h:a", "https://h:1a", "https://h:0",
  "https://h:99999999999999999999", "https://h:443/base", "ws://h:80", "wss://h:443", "ftp://h:21",
  "https://h:8080:9090", "https://h::8080",
  // paths
  "https://h/a/./b", "https://h/a/../b", "https://h/../..", "https://h/a/..", "https://h/.", "https://h/a/b/..",
  "https://h/a//b", "https://h/a/b/../../..", "https://h/base", "https://h/a/.", "https://h/./a",
  "https://h/...", "https://h/a..b", "https://h/~user/_x-y", "https://h/a:b", "https://h/[x]",
  "https://h//", "foo://h/a/../..", "foo:/a/..//b", "foo:/..", "foo://h/./x",
];
for (const s of inputs) {
  if (!/^[A-Za-z0-9\-._~:/\[\]]*$/.test(s)) throw new Error("outside the character set: " + s);
}
const cases = inputs.map((input) => {
  try {
    const u = new URL(input);
    return { input, href: u.href, scheme: u.protocol.slice(0, -1), hostname: u.hostname, port: u.port, pathname: u.pathname };
  } catch {
    return { input, failure: true };
  }
});
process.stdout.write(JSON.stringify({ generator: "node " + process.version, cases }, null, 1) + "\n");
