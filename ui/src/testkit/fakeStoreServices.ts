// Stand-ins for the store's neighbours (synchronisation, vault scopes, toasts,
// starter content), recording what the store asked of them. Each field can
// be replaced by the test before the store is used.
import type { StoreServices, ToastTone } from "../store/services";

export interface FakeStoreServices extends StoreServices {
  toasts: Array<{ id: number; text: string; tone: ToastTone }>;
  dismissed: number[];
  viewing: Array<string | null>;
  disabled: number;
  scopes: StoreServices["scopes"] & { ensured: Array<{ orgId: string | null; vaultPath: string; vaultEpoch: number }> };
  // documents the registry maps: docId → path; path → docId
  docPaths: Map<string, string>;
}

export function fakeStoreServices(server = "https://team.example"): FakeStoreServices {
  let nextToast = 1;
  const fake: FakeStoreServices = {
    toasts: [],
    dismissed: [],
    viewing: [],
    disabled: 0,
    docPaths: new Map(),
    sync: {
      disable() {
        fake.disabled++;
      },
      setViewing(docId) {
        fake.viewing.push(docId);
      },
      async setItemColor() {},
      setPresenceStatus() {},
      registry: {
        async registerNote() {
          return null;
        },
        pathForDocId: (docId) => fake.docPaths.get(docId) ?? null,
        getMapping(path) {
          for (const [docId, p] of fake.docPaths) if (p === path) return { docId, vaultId: "vault-1" };
          return null;
        },
      },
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
    serverAddress: () => server,
  };
  return fake;
}
