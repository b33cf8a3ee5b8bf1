// End-to-end tests of the real program under a private Xvfb display, driven
// through WebKitWebDriver. Each suite launches the program for its groups of
// cases; a new suite is a module in suites/ added to the list below.
//
//   node e2e/run.mjs <path to the desktop program> [<command_names tool>] [--only name,name]
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runSuites } from "./harness.mjs";
import * as server from "./suites/server.mjs";
import * as settings from "./suites/settings.mjs";
import * as shell from "./suites/shell.mjs";
import * as starter from "./suites/starter.mjs";
import * as theme from "./suites/theme.mjs";
import * as vault from "./suites/vault.mjs";

const suites = [
  shell,
  vault,
  theme,
  settings,
  starter,
  server,
];

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const onlyAt = argv.indexOf("--only");
const only = onlyAt >= 0 ? argv.splice(onlyAt, 2)[1].split(",").filter(Boolean) : [];
const program = resolve(argv[0] ?? join(here, "../../build/desktop"));
const namesTool = resolve(argv[1] ?? join(dirname(program), "command_names"));

process.exit(await runSuites(suites, { program, namesTool, only }));
