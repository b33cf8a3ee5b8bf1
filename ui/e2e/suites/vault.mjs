// Opening a vault: its answer and events, outside changes, and the local-file
// scheme's grant that only covers the open vault.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const iconPng = readFileSync(join(here, "../../public/velkor-icon.png"));

export const name = "vault";

export async function run({ root, commands, launch, check, expect, waitFor, sleep }) {
  await launch(async (d) => {
    const vault = join(root, "vault");
    const outside = join(root, "outside");
    mkdirSync(join(vault, "attachments"), { recursive: true });
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(vault, "note.md"), "# Note\n");
    writeFileSync(join(vault, "attachments", "pic.png"), iconPng);
    writeFileSync(join(outside, "pic.png"), iconPng);

    const loads = (path) =>
      d.execAsync(
        `const img = new Image();
         const done = new Promise((res) => { img.onload = () => res(img.naturalWidth > 0); img.onerror = () => res(false); });
         img.src = "asset://localhost/" + encodeURIComponent(args[0]);
         return Promise.race([done, new Promise((r) => setTimeout(() => r(false), 4000))]);`,
        path,
      );

    await check("nothing loads through the local-file scheme before a vault opens", async () => {
      expect(!(await loads(join(vault, "attachments", "pic.png"))), "an image loaded before any grant");
    });

    const noVault = commands.has("open_vault") ? null : "skipped: open_vault not in table";
    let info = null;
    await check("open_vault answers its VaultInfo and the page receives vault-opened", async () => {
      if (noVault) return noVault;
      await d.exec(`window.__events = [];
        for (const e of ["vault-opened", "files-changed"])
          window.__CORVELLE_IPC__.listen(e, (p) => window.__events.push([e, p]));`);
      const r = await d.invoke("open_vault", { path: vault }, 15000);
      expect(r.ok, JSON.stringify(r));
      info = r.value;
      expect(info.name === "vault" && typeof info.epoch === "number" && info.epoch >= 1, JSON.stringify(info));
      const opened = await waitFor(
        () => d.exec("return window.__events.find((e) => e[0] === 'vault-opened') || null"),
        5000,
        "vault-opened",
      );
      expect(opened[1].epoch === info.epoch && opened[1].path === info.path, JSON.stringify(opened));
    });

    await check("an outside write to a note reaches the page as files-changed", async () => {
      if (noVault) return noVault;
      expect(info, "no vault opened");
      await sleep(300);
      writeFileSync(join(vault, "note.md"), "# Note\n\nchanged outside\n");
      const change = await waitFor(
        () =>
          d.exec(`return window.__events.find((e) => e[0] === 'files-changed' &&
            (e[1].changes || []).some((c) => c.path === 'note.md' && c.kind === 'modified')) || null`),
        8000,
        "files-changed",
      );
      expect(change, "no change");
    });

    await check("an image inside the opened vault loads through asset:, one outside does not", async () => {
      if (noVault) return noVault;
      expect(await loads(join(vault, "attachments", "pic.png")), "the vault image did not load");
      expect(!(await loads(join(outside, "pic.png"))), "an image outside the vault loaded");
    });
  });
}
