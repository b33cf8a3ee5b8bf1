// Build settings the program and the double must agree on.
import { readFileSync } from 'node:fs';

const SETTINGS_URL = new URL('../../config/build-settings.json', import.meta.url);

export function readBuildSettings() {
  try {
    return JSON.parse(readFileSync(SETTINGS_URL, 'utf8'));
  } catch {
    return {};
  }
}
