// Gives the vault settings their MCP and Web capture tabs.
import { registerVaultPanel } from "../vaultSettings/vaultPanels";
import { CaptureTab } from "./CaptureTab";
import { McpTab } from "./McpTab";

registerVaultPanel("mcp", McpTab);
registerVaultPanel("capture", CaptureTab);
