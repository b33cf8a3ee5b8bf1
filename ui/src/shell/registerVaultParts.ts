// The pieces of the vault layout, each registering itself in its place in
// the shell; loaded as one chunk (see vaultLayoutParts.ts).
import "../editor/pane/registerEditorPane";
import "../account/registerAccountMenu";
import "../vaultSettings/registerVaultSettings";
import "../sidebar/registerSidebar";
import "../search/registerSearch";
import "../graph/registerGraph";
import "../versions/registerVersions";
import "../sharing/registerShareMenu";
