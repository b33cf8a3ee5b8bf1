// Stand-ins for the store's neighbours (synchronisation, vault scopes, the
// server session and client, toasts, starter content, the chime), recording
// what the store asked of them. Each field can be replaced by the test
// before the store is used.
import type { StoreServices, ToastTone } from "../store/services";
import { fakeServer, type FakeServer } from "./fakeServer";
import { fakeSyncManager, type FakeSyncManager } from "./fakeSync";

export interface FakeStoreServices extends StoreServices {
  sync: FakeSyncManager;
  server: FakeServer;
  toasts: Array<{ id: number; text: string; tone: ToastTone }>;
  dismissed: number[];
  chimes: number;
  // the sync manager's records, kept here for the tests written before it
  readonly viewing: Array<string | null>;
  readonly disabled: number;
  readonly docPaths: Map<string, string>;
  scopes: StoreServices["scopes"] & { ensured: Array<{ orgId: string | null; vaultPath: string; vaultEpoch: number }> };
}

export function fakeStoreServices(serverUrl = "https://team.example"): FakeStoreServices {
  let nextToast = 1;
  const sync = fakeSyncManager();
  const server = fakeServer(serverUrl);
  const fake: FakeStoreServices = {
    sync,
    server,
    session: server.session,
    api: server.api,
    toasts: [],
    dismissed: [],
    chimes: 0,
    get viewing() {
      return sync.viewing;
    },
    get disabled() {
      return sync.disabled;
    },
    get docPaths() {
      return sync.docPaths;
    },
    scopes: {
      ensured: [],
      ensure(scope) {
        fake.scopes.ensured.push(scope);
      },
    },
    toast(text, tone = "success") {
      const id = nextToast++;
      fake.toasts.push({ id, text, tone });
      return id;
    },
    dismissToast(id) {
      fake.dismissed.push(Number(id));
    },
    async writeStarterContent() {
      return null;
    },
    serverAddress: () => server.serverUrl,
    playChime() {
      fake.chimes++;
    },
  };
  return fake;
}
