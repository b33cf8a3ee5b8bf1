// End-to-end tests of the real program under a private Xvfb display, driven
// through WebKitWebDriver. Each suite launches the program for its groups of
// cases; a new suite is a module in suites/ whose name is added to the list below.
//
//   node e2e/run.mjs <path to the desktop program> [<command_names tool>] [--only name,name]
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runSuites } from "./harness.mjs";

// The suites in the order they run: each name is a module in suites/.
const SUITES = [
  "shell",
  "vault",
  "theme",
  "settings",
  "vault-settings",
  "starter",
  "server",
  "tree",
  "home",
  "account",
  "sync",
  "vault-sync",
  "team-vaults",
  "team-mcp",
  "team-presence",
  "team-access",
  "voice",
  "team-versions",
  "markdown-editor",
  "editor-pane",
  "hostile-notes",
  "search-graph",
  "graph-engine",
  "update",
  "a11y",
];
const suites = await Promise.all(SUITES.map((n) => import(`./suites/${n}.mjs`)));

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const onlyAt = argv.indexOf("--only");
const only = onlyAt >= 0 ? argv.splice(onlyAt, 2)[1].split(",").filter(Boolean) : [];
const program = resolve(argv[0] ?? join(here, "../../build/desktop"));
const namesTool = resolve(argv[1] ?? join(dirname(program), "command_names"));

process.exit(await runSuites(suites, { program, namesTool, only }));
