// Image and PDF links of a note as URLs the web view can load: relative
// links resolve from the note's folder, "/" links from the vault's top, and
// ".." never climbs above the vault.
export const LOCAL_FILE_SCHEME = "asset";
const APP_SCHEME = "corvelle";

// The local-file URL of an absolute path (served only inside granted folders).
export function localFileUrl(absolutePath: string): string {
  return `${LOCAL_FILE_SCHEME}://localhost/${encodeURIComponent(absolutePath)}`;
}

const PASS_THROUGH = new RegExp(`^(https?:|data:|blob:|asset:|mailto:|${APP_SCHEME}:)`, "i");

export function makeAssetResolver(vaultPath: string | null | undefined, notePath: string): (target: string) => string {
  return (target) => {
    if (!vaultPath || !target || PASS_THROUGH.test(target)) return target;
    const folders = notePath.split("/").slice(0, -1);
    const segments = target.startsWith("/") || folders.length === 0 ? [] : folders;
    for (const seg of target.split("/")) {
      if (seg === "" || seg === ".") continue;
      if (seg === "..") segments.pop();
      else segments.push(seg);
    }
    return localFileUrl(vaultPath.replace(/\/$/, "") + "/" + segments.join("/"));
  };
}
