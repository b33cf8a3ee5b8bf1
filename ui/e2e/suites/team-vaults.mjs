// Two real instances of the program forming a team through the vault
// settings page, against the team-server double: the first member turns
// sync on for a local vault from General and invites the second from
// Members; the second accepts from the account menu, then joins another
// vault with its code from the Vaults tab. The second instance reaches the
// double at its `localhost` address, so the two sign-ins keep separate
// keyring entries (the entry names only the server).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSignedInDouble } from "../teamDouble.mjs";
import { axeFindings, describeFindings, fixedByTheme } from "../axe.mjs";
import { performActions } from "../harness.mjs";

export const name = "team-vaults";

const PASSWORD = "correct horse battery";
// CI is a machine of two cores running two programs and their web views.
const LONG = 60000;

const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);

// Real key presses into the field the selector finds, after clearing it.
async function typeInto(d, css, text) {
  const found = await d.exec(
    `const f = document.querySelector(arguments[0]); if (!f) return false; f.focus(); f.select?.(); return true;`,
    css,
  );
  if (!found) throw new Error(`no field ${css}`);
  const keys = ["\uE003", ...text].flatMap((c) => [
    { type: "keyDown", value: c },
    { type: "keyUp", value: c },
  ]);
  await performActions(d, [{ type: "key", id: "keyboard", actions: keys }]);
}

const clickText = (d, css, text) =>
  d.exec(
    `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]) && !e.disabled);
     if (!b) return false; b.click(); return true;`,
    css,
    text,
  );

const section = (d) =>
  d.exec(`const c = document.querySelector(".settings-page .settings-content");
    return c ? { title: c.querySelector(".settings-section-title")?.textContent ?? null, text: c.textContent } : null;`);

async function openVaultSettings(d, waitFor) {
  await waitFor(() => d.findAll(".sidebar-footer .identity-bar").then((f) => f[0] ?? null), LONG, "the account menu");
  // the popover may still be open from an earlier step
  if ((await d.findAll(".account-popover")).length === 0) await d.click(await d.find(".sidebar-footer .identity-bar"));
  await waitFor(() => d.findAll(".account-popover").then((f) => f.length === 1), 5000, "the popover");
  if (!(await clickText(d, ".account-popover .menu-item", "Vault settings"))) throw new Error("no Vault settings row");
  await waitFor(() => d.findAll(".settings-page.vault-settings").then((f) => f.length === 1), 5000, "the vault settings page");
}

async function openTab(d, waitFor, label) {
  if (!(await clickText(d, ".settings-page .settings-nav-item", label))) throw new Error(`no ${label} tab`);
  return waitFor(() => section(d).then((s) => (s?.title === label ? s : null)), 5000, `the ${label} tab`);
}

async function closeSettings(d, waitFor) {
  await d.pressKey("\uE00C");
  await waitFor(() => d.findAll(".settings-page").then((f) => f.length === 0), 5000, "the page closed");
}

export async function run({ launchAs, check, expect, waitFor, tempDir }) {
  const double = await startSignedInDouble(check, "a team forms through the vault settings");
  if (!double) return;
  const { srv, state, env } = double;
  const localUrl = srv.url.replace("127.0.0.1", "localhost");

  const alice = await state.createUser({ name: "Alice", email: "alice@example.test", password: PASSWORD });
  const bob = await state.createUser({ name: "Bob", email: "bob@example.test", password: PASSWORD });
  const carol = await state.createUser({ name: "Carol", email: "carol@example.test", password: PASSWORD });
  const garden = state.createOrganization(carol.id, { name: "Garden", slug: "garden" });

  const folderA = join(tempDir("alice"), "Field Notes");
  mkdirSync(folderA, { recursive: true });
  writeFileSync(join(folderA, "welcome.md"), "# Welcome\n\nFirst note of the team.\n");
  const folderB = join(tempDir("bob"), "Scratch");
  mkdirSync(folderB, { recursive: true });

  const orgsOf = (userId) => [...state.orgs.values()].filter((o) => state.memberOf(o.id, userId));
  const roleIn = (orgId, userId) => state.memberOf(orgId, userId)?.role ?? null;

  async function signIn(d, user, server) {
    await waitFor(() => act(d, "return s().authStatus !== 'unknown';"), LONG, "the restored sign-in state");
    await act(d, "await s().setServerUrl(args[0]);", server);
    await act(d, "await s().signIn(args[0], args[1]);", user.email, PASSWORD);
    const who = await act(d, "return s().session?.user.email ?? null;");
    expect(who === user.email, `signed in as ${who}`);
  }

  try {
    await launchAs("alice", async (a) => {
      let team = null;
      await check("the first member turns sync on for a local vault from General", async () => {
        await signIn(a, alice, srv.url);
        await act(a, "await s().openLocalVault(args[0]);", folderA);
        await waitFor(() => act(a, "return s().vault?.path ?? null;"), LONG, "the open vault");
        await openVaultSettings(a, waitFor);
        const general = await section(a);
        expect(general.title === "General" && general.text.includes("Turn on sync & sharing"), JSON.stringify(general));
        await typeInto(a, '.settings-content input[aria-label="Vault name"]', "Field Team");
        expect(await clickText(a, ".settings-content button", "Turn on sync"), "no Turn on sync button");
        await waitFor(() => act(a, "return s().syncEnabled === true;"), LONG, "sync on");
        [team] = orgsOf(alice.id);
        expect(team?.name === "Field Team" && roleIn(team.id, alice.id) === "owner", `orgs ${JSON.stringify(orgsOf(alice.id))}`);
        const page = await waitFor(
          () => a.exec(`const p = document.querySelector(".settings-page"); const t = p?.querySelector(".settings-content")?.textContent ?? "";
            return t.includes("This vault syncs to your team.") ? { eyebrow: p.querySelector(".settings-eyebrow").textContent,
              title: p.querySelector(".settings-title").textContent, text: t } : null`),
          LONG,
          "General for the synced vault",
        );
        expect(page.eyebrow === "Vault settings" && page.title === "Field Team", JSON.stringify(page));
        expect(page.text.includes("Freeze vault root") && page.text.includes(folderA), page.text);
        const locked = await a.exec(`return [...document.querySelectorAll(".settings-nav-item.locked")].map((b) => b.textContent)`);
        expect(!locked.includes("Members"), `still locked: ${JSON.stringify(locked)}`);
        // the vault's note reached the server
        await waitFor(() => [...state.vaults.values()].some((v) => v.organizationId === team.id), LONG, "the server vault");
      });

      await check("the owner invites the second member from Members and sees the invitation pending", async () => {
        const members = await openTab(a, waitFor, "Members");
        expect(members.text.includes("In this vault (1)") && members.text.includes("Alice (you)"), members.text);
        const code = await waitFor(() => a.exec(`return document.querySelector(".join-code-value")?.textContent ?? null`), 10000, "the join code");
        expect(code === state.orgs.get(team.id).joinCode, `code ${code}`);
        await typeInto(a, '.invite-bar input[type="email"]', bob.email);
        expect(await clickText(a, ".invite-bar button", "Invite"), "no Invite button");
        const pending = await waitFor(
          () => a.exec(`return document.querySelector(".members-section.invited")?.textContent ?? null`),
          10000,
          "the pending invitation",
        );
        expect(pending.includes(bob.email) && pending.includes("member · pending"), pending);
        const field = await a.exec(`return document.querySelector('.invite-bar input[type="email"]').value`);
        expect(field === "", `the field kept ${field}`);
        expect([...state.invitations.values()].some((i) => i.email === bob.email && i.organizationId === team.id), "no invitation on the server");
        // the role pickers' names are the fixed labels ("Invite role", "Change
        // role of …"), which do not repeat the role they show
        const found = await axeFindings(a, (v, n) => fixedByTheme(v, n) || (v.id === "label-content-name-mismatch" && /member-role/.test(n.html)));
        expect(found.length === 0, `Members: ${describeFindings(found)}`);
      });

      await launchAs("bob", async (b) => {
        await check("the second member, signed in at the localhost address, accepts from the account menu", async () => {
          await signIn(b, bob, localUrl);
          // a folder of his own first, so the sidebar's account menu is there
          await act(b, "await s().openLocalVault(args[0]);", folderB);
          await waitFor(() => act(b, "return s().vault?.path ?? null;"), LONG, "bob's open vault");
          await waitFor(() => act(b, "return s().userInvitations.length === 1;"), LONG, "bob's invitation");
          await waitFor(() => b.findAll(".sidebar-footer .identity-bar").then((f) => f[0] ?? null), LONG, "bob's account menu");
          await b.click(await b.find(".sidebar-footer .identity-bar"));
          await waitFor(() => b.findAll(".account-popover .invite-row").then((f) => f.length === 1), 5000, "the invitation row");
          expect(await clickText(b, ".account-popover .invite-row button", "Accept"), "no Accept button");
          await waitFor(() => act(b, "return s().session?.activeOrganizationId ?? null;").then((id) => id === team.id), LONG, "bob in the team");
          expect(roleIn(team.id, bob.id) === "member", `bob's role ${roleIn(team.id, bob.id)}`);
          await waitFor(
            () => act(b, "return s().syncEnabled === true && s().vault?.path !== args[0];", folderB),
            LONG,
            "bob's synced vault in a folder of its own",
          );
        });

        await check("the owner's Members tab lists the new member when it is opened again", async () => {
          await openTab(a, waitFor, "General");
          const members = await openTab(a, waitFor, "Members");
          const listed = await waitFor(
            () => a.exec(`const t = document.querySelector(".members-section")?.textContent ?? ""; return t.includes("In this vault (2)") ? t : null`),
            10000,
            "two members",
          );
          expect(listed.includes("Bob"), listed);
          expect(!(await a.exec(`return document.querySelector(".members-section.invited")?.textContent ?? ""`)).includes(bob.email), "still pending");
          expect(!!members, "no Members tab");
        });

        await check("the second member joins another vault with its code from the Vaults tab", async () => {
          await openVaultSettings(b, waitFor);
          const vaults = await openTab(b, waitFor, "Vaults");
          expect(vaults.text.includes("In this account (1)") && vaults.text.includes("Field Team"), vaults.text);
          expect(await clickText(b, ".vaults-tab button", "# Join with code"), "no Join with code");
          await typeInto(b, '.vaults-tab input[aria-label="Join code"]', garden.joinCode.toLowerCase());
          const typed = await b.exec(`return document.querySelector('.vaults-tab input[aria-label="Join code"]').value`);
          expect(typed === garden.joinCode, `typed ${typed}`);
          await performActions(b, [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE007" }, { type: "keyUp", value: "\uE007" }] }]);
          await waitFor(() => act(b, "return s().session?.activeOrganizationId ?? null;").then((id) => id === garden.id), LONG, "bob in Garden");
          expect(roleIn(garden.id, bob.id) === "member", `bob's role in Garden ${roleIn(garden.id, bob.id)}`);
          const rows = await waitFor(
            () => b.exec(`const t = document.querySelector(".vaults-section.account")?.textContent ?? "";
              return t.includes("In this account (2)") && !document.querySelector('.vaults-tab input[aria-label="Join code"]') ? t : null`),
            LONG,
            "two vaults and the field closed",
          );
          const first = await b.exec(`const r = document.querySelector(".vaults-section.account .vault-item");
            return r && [r.querySelector(".vault-item-name").textContent, !!r.querySelector(".vault-item-current")]`);
          expect(JSON.stringify(first) === JSON.stringify(["Garden", true]), `first row ${JSON.stringify(first)} in ${rows}`);
          expect(!(await b.exec(`return document.querySelector(".vaults-tab .join-error")?.textContent ?? null`)), "a join error");
          // joining switches the vault, and the tree behind the page is dimmed until the switch is over
          // (the fade back is waited for by the check itself)
          await waitFor(() => b.exec(`return !document.querySelector(".sidebar-tree-wrap.is-switching");`), LONG, "the vault switch to end");
          const found = await axeFindings(b);
          expect(found.length === 0, `Vaults: ${describeFindings(found)}`);
          await waitFor(() => act(b, "return s().syncEnabled === true;"), LONG, "bob's Garden synced");
          // the page stays open on the vault it now shows
          const header = await b.exec(`return document.querySelector(".settings-title")?.textContent`);
          expect(header === "Garden", `header ${header}`);
          await closeSettings(b, waitFor);
        });
      }, { ...env });
      await closeSettings(a, waitFor).catch(() => {});
    }, { ...env });
  } finally {
    await srv.stop();
  }
}
