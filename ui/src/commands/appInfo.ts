// The framework's facts about the application itself.
import { invoke } from "./bridge";

// The connection check compares it with the server's version.
export const appVersion = () => invoke<string>("plugin:app|version");
