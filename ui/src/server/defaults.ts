// The built-in server address and the normalisation of server addresses.
import buildSettings from "../../../config/build-settings.json";

export { APP_DISPLAY_NAME } from "../identity";

// The managed service; the native core reads the same build setting.
export const DEFAULT_SERVER_URL: string = buildSettings.defaultServerUrl;

export function trimTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, "");
}

export function serverUrlOrDefault(text: string | null | undefined): string {
  const url = trimTrailingSlashes((text ?? "").trim());
  return url === "" ? DEFAULT_SERVER_URL : url;
}
