// The recent local vaults that no organisation holds, read again when the
// open vault changes or a reload is asked for; a failed read keeps the list.
import { useCallback, useEffect, useState } from "react";
import { getRecentVaults, type RecentVault } from "../commands";
import { readOrgVaults } from "../store/orgMaps";
import { unboundRecentVaults } from "./menuRows";

export function useLocalVaults(openPath: string | null): { vaults: RecentVault[]; reload(): void } {
  const [vaults, setVaults] = useState<RecentVault[]>([]);
  const [asked, setAsked] = useState(0);
  useEffect(() => {
    let live = true;
    getRecentVaults().then(
      (recent) => live && setVaults(unboundRecentVaults(recent, readOrgVaults())),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [openPath, asked]);
  const reload = useCallback(() => setAsked((n) => n + 1), []);
  return { vaults, reload };
}
