// Checks shared by the route modules.
import { HttpError } from '../http.mjs';

export function requireObject(body) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'Request body must be a JSON object', 'INVALID_BODY');
  return body;
}

export function requireString(value, name) {
  if (typeof value !== 'string' || value.trim() === '') throw new HttpError(400, `${name} is required`, 'INVALID_REQUEST');
  return value;
}

export function optionalString(value, name) {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw new HttpError(400, `${name} must be a string`, 'INVALID_REQUEST');
  return value;
}

export function notFound(what) {
  return new HttpError(404, `${what} not found`, 'not_found');
}
