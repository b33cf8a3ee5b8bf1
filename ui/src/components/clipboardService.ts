// The native clipboard service, loaded only when something is first copied.
import { invoke } from "../commands/bridge";

export async function writeText(text: string): Promise<void> {
  await invoke<null>("plugin:clipboard-manager|write_text", { text });
}
