// The route families beyond accounts, organisations and the registry.
import { shareRoutes } from './shares.mjs';
import { historyRoutes } from './history.mjs';
import { mcpRoutes } from './mcp.mjs';
import { publicLinkRoutes } from './publicLinks.mjs';
import { blobRoutes } from './blobs.mjs';
import { syncTokenRoutes } from './syncTokens.mjs';

export function registerExtraRoutes(r, deps) {
  shareRoutes(r, deps);
  historyRoutes(r, deps);
  mcpRoutes(r, deps);
  publicLinkRoutes(r, deps);
  blobRoutes(r, deps);
  syncTokenRoutes(r, deps);
}
