// "Current version" and the installed version, "…" until the core has said.
import { useEffect, useState } from "react";
import { appVersion } from "../commands";

export function CurrentVersionRow() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let shown = true;
    appVersion().then(
      (v) => shown && setVersion(v),
      (e) => console.warn("[about] version unavailable", e),
    );
    return () => {
      shown = false;
    };
  }, []);
  return (
    <div className="menu-row">
      <span className="menu-row-label">Current version</span>
      <span className="mono">{version ?? "…"}</span>
    </div>
  );
}
