// The pieces of the vault layout, each registering itself in its place in
// the shell; loaded as one chunk (see vaultLayoutParts.ts).
import "../editor/pane/registerEditorPane";
import "../presence/registerPresence";
import "../account/registerAccountMenu";
import "../vaultSettings/registerVaultSettings";
import "../mcp/registerMcpPanels";
import "../sharing/registerAccessPanel";
import "../sidebar/registerSidebar";
import "../search/registerSearch";
import "../graph/registerGraph";
import "../voice/registerTalkButton";
import "../versions/registerVersions";
import "../sharing/registerShareMenu";
