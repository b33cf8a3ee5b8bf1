// Handles for the end-to-end tests, present only while a WebDriver session
// controls the page (navigator.webdriver). They reach nothing a page script
// could not already reach; they let the tests drive the page's own modules.
import { authSession } from "../auth/AuthSession";
import { runConnectionCheck } from "../connection/connectionCheck";
import { writeStarterContent } from "../starter";
import { peekPendingNoteLink, useApp } from "../store";
import { cycleTheme, readTheme, setTheme } from "../theme/theme";
import { registerMountedView, showView } from "./mountedView";

declare global {
  // eslint-disable-next-line no-var
  var __CORVELLE_AUTOMATION__: Record<string, unknown> | undefined;
}

// The editor's and the synchronisation's handles and the views mounted by
// name carry code the start of the page does not need, so they load apart,
// once the first view has been drawn (start-up is measured under automation
// too); `ready` turns true when they are in place.
const FIRST_VIEW_MARKS = ["corvelle:home-interactive", "corvelle:vault-layout"];

function afterFirstView(run: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    observer?.disconnect();
    run();
  };
  let observer: PerformanceObserver | undefined;
  try {
    observer = new PerformanceObserver((list) => {
      if (list.getEntries().some((e) => FIRST_VIEW_MARKS.includes(e.name))) setTimeout(once, 0);
    });
    observer.observe({ type: "mark", buffered: true });
  } catch {
    // no observer: the fallback below loads them
  }
  setTimeout(once, 3000);
}

export function exposeAutomationHandles(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  const handles: Record<string, unknown> = {
    ready: false,
    showView,
    store: useApp,
    pendingNoteLink: peekPendingNoteLink,
    writeStarterContent,
    authSession,
    runConnectionCheck,
    theme: { readTheme, setTheme, cycleTheme },
    graphEngine: () => import("../graph/webgl/automationGraph"),
  };
  globalThis.__CORVELLE_AUTOMATION__ = handles;
  afterFirstView(() => {
    Promise.all([
      import("../editor/automationEditor"),
      import("../settings/AccountSettingsPage"),
      import("../sync/wiring/automationSync"),
      import("../voice/automationVoice"),
    ]).then(
      ([editor, settings, sync, voice]) => {
        handles.editor = editor.editorAutomation;
        handles.sync = sync.syncAutomation;
        handles.voice = voice.voiceAutomation;
        registerMountedView("account-settings", settings.AccountSettingsPage);
        handles.ready = true;
      },
      (e) => {
        console.error("[automation] handles failed to load", e);
        handles.ready = true;
      },
    );
  });
}
