// Handles for the end-to-end tests, present only while a WebDriver session
// controls the page (navigator.webdriver). They reach nothing a page script
// could not already reach; they let the tests drive the page's own modules.
import { authSession } from "../auth/AuthSession";
import { runConnectionCheck } from "../connection/connectionCheck";
import { editorAutomation } from "../editor/automationEditor";
import { writeStarterContent } from "../starter";
import { peekPendingNoteLink, useApp } from "../store";
import { cycleTheme, readTheme, setTheme } from "../theme/theme";
import { showView } from "./mountedView";

declare global {
  // eslint-disable-next-line no-var
  var __CORVELLE_AUTOMATION__: Record<string, unknown> | undefined;
}

export function exposeAutomationHandles(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  globalThis.__CORVELLE_AUTOMATION__ = {
    showView,
    store: useApp,
    pendingNoteLink: peekPendingNoteLink,
    writeStarterContent,
    authSession,
    runConnectionCheck,
    theme: { readTheme, setTheme, cycleTheme },
    editor: editorAutomation,
  };
}
