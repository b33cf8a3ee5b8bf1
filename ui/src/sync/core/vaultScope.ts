// The vault the front end is working on now. Work for one vault keeps the
// scope it began under, passes the scope's epoch to native calls and, after
// every await, stops once the scope is no longer current; one manager holds
// the current scope.

export interface VaultScopeInit {
  orgId?: string | null;
  vaultPath: string;
  vaultEpoch?: number | null;
}

export class VaultScope {
  readonly generation: number;
  readonly orgId: string;
  readonly vaultPath: string;
  readonly vaultEpoch: number | null;
  // set by the vault registry once it knows which server vault this folder is bound to
  serverVaultId: string | null = null;

  private readonly controller = new AbortController();
  private readonly manager: VaultScopeManager;

  constructor(manager: VaultScopeManager, generation: number, init: VaultScopeInit) {
    this.manager = manager;
    this.generation = generation;
    this.orgId = init.orgId ?? "";
    this.vaultPath = init.vaultPath;
    this.vaultEpoch = init.vaultEpoch ?? null;
  }

  get signal(): AbortSignal {
    return this.controller.signal;
  }

  isCurrent(): boolean {
    return this.manager.current() === this;
  }

  abort(): void {
    if (!this.controller.signal.aborted) this.controller.abort();
  }
}

export class VaultScopeManager {
  private scope: VaultScope | null = null;
  private counter = 0;

  begin(init: VaultScopeInit): VaultScope {
    this.end();
    this.counter++;
    this.scope = new VaultScope(this, this.counter, init);
    return this.scope;
  }

  // Keeps the current scope for the same folder and epoch whatever the
  // organisation: the store ensures a scope each time it sets the open vault,
  // and that alone must not cut off sync work already under way.
  ensure(init: VaultScopeInit): VaultScope {
    const cur = this.scope;
    if (cur && cur.vaultPath === init.vaultPath && cur.vaultEpoch === (init.vaultEpoch ?? null)) return cur;
    return this.begin(init);
  }

  end(): void {
    const old = this.scope;
    this.scope = null;
    if (!old) return;
    this.counter++;
    old.abort();
  }

  current(): VaultScope | null {
    return this.scope;
  }

  currentEpoch(): number | null {
    return this.scope?.vaultEpoch ?? null;
  }

  isCurrent(scope: VaultScope | null): boolean {
    return scope === null ? true : scope.isCurrent();
  }

  generation(): number {
    return this.counter;
  }
}

export const vaultScopes = new VaultScopeManager();
