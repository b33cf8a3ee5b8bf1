// The server calls the MCP and Web capture tabs make, and where the program's
// client comes from; tests hand in their own.
import type { ServerClient } from "../server";
import { appServices } from "../store";

export type McpApi = Pick<
  ServerClient,
  | "listMcpConnections"
  | "createMcpToken"
  | "createScopedMcpToken"
  | "revokeMcpToken"
  | "listMcpOAuthGrants"
  | "revokeMcpOAuthGrant"
  | "listCaptureFolders"
  | "createCapturePairingCode"
  | "listCaptureTokens"
  | "revokeCaptureToken"
  | "createFolder"
>;

export const programMcpApi = (): McpApi => appServices.api as unknown as McpApi;
