import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { installFakeCore, settle, type FakeCore } from "../testkit";
import { BacklinksPanel } from "./BacklinksPanel";
import { SearchModal } from "./SearchModal";
import { FIRST_PAINTED_HITS, hitsToRender } from "./searchHits";

let core: FakeCore;
let openNoteByPath: ReturnType<typeof vi.fn<(path: string) => Promise<void>>>;
const initial = useApp.getState();

beforeEach(() => {
  core = installFakeCore();
  openNoteByPath = vi.fn(async (_path: string) => {});
  useApp.setState({ openNoteByPath, openNote: null, backlinks: [] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  core.uninstall();
  useApp.setState(initial, true);
});

const hit = (path: string, title = path.replace(/\.md$/, ""), snippet = "") => ({ id: `id-${path}`, path, title, snippet });

function showModal() {
  const onClose = vi.fn();
  render(<SearchModal onClose={onClose} />);
  return { onClose, input: screen.getByPlaceholderText("Search notes…") as HTMLInputElement };
}

const type = (input: HTMLInputElement, text: string) => fireEvent.change(input, { target: { value: text } });
const activeTitle = () => document.querySelector(".search-result.active .search-title")?.textContent;

async function answer(hits: unknown[]) {
  await act(async () => {
    core.next("search_notes").resolve(hits);
    await settle();
  });
}

describe("SearchModal", () => {
  it("takes the focus when shown", () => {
    const { input } = showModal();
    expect(document.activeElement).toBe(input);
  });

  it("five letters typed quickly send one untrimmed search, 180 ms after the last", () => {
    vi.useFakeTimers();
    const { input } = showModal();
    for (const q of ["p", "pl", "pla", "plan", "plan "]) {
      type(input, q);
      act(() => void vi.advanceTimersByTime(50));
    }
    expect(core.callsOf("search_notes")).toHaveLength(0);
    act(() => void vi.advanceTimersByTime(129));
    expect(core.callsOf("search_notes")).toHaveLength(0);
    act(() => void vi.advanceTimersByTime(1));
    expect(core.callsOf("search_notes").map((c) => c.args)).toEqual([{ query: "plan " }]);
  });

  it("a query of spaces sends nothing and shows no list", () => {
    vi.useFakeTimers();
    const { input } = showModal();
    type(input, "a");
    type(input, "   ");
    act(() => void vi.advanceTimersByTime(1000));
    expect(core.callsOf("search_notes")).toHaveLength(0);
    expect(document.querySelector(".search-results")).toBeNull();
  });

  it("shows No matches while the first answer is awaited, then the hits; later queries keep them until answered", async () => {
    vi.useFakeTimers();
    const { input } = showModal();
    type(input, "pl");
    expect(screen.getByText("No matches")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(180));
    await answer([hit("plan.md")]);
    type(input, "pla");
    act(() => void vi.advanceTimersByTime(180));
    expect(activeTitle()).toBe("plan");
  });

  it("drops a slow answer to an older query that arrives after the newer one", async () => {
    vi.useFakeTimers();
    const { input } = showModal();
    type(input, "ab");
    act(() => void vi.advanceTimersByTime(180));
    type(input, "abc");
    act(() => void vi.advanceTimersByTime(180));
    const [forAb, forAbc] = core.callsOf("search_notes");
    await act(async () => {
      forAbc.resolve([hit("abc.md")]);
      await settle();
      forAb.resolve([hit("ab.md")]);
      await settle();
    });
    expect([...document.querySelectorAll(".search-title")].map((e) => e.textContent)).toEqual(["abc"]);
  });

  it("a failed search is logged and keeps the previous hits", async () => {
    vi.useFakeTimers();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { input, onClose } = showModal();
    type(input, "x");
    act(() => void vi.advanceTimersByTime(180));
    await answer([hit("x.md")]);
    type(input, "xy");
    act(() => void vi.advanceTimersByTime(180));
    await act(async () => {
      core.next("search_notes").reject("database locked");
      await settle();
    });
    expect(log).toHaveBeenCalledWith("search failed", "database locked");
    expect(activeTitle()).toBe("x");
    expect(onClose).not.toHaveBeenCalled();
    log.mockRestore();
  });

  it("arrows wrap both ways, Enter opens the highlighted hit and closes", async () => {
    vi.useFakeTimers();
    const { input, onClose } = showModal();
    type(input, "n");
    act(() => void vi.advanceTimersByTime(180));
    await answer([hit("a.md"), hit("b.md"), hit("c.md")]);
    const key = (k: string) => fireEvent.keyDown(input, { key: k });
    key("ArrowUp");
    expect(activeTitle()).toBe("c");
    key("ArrowDown");
    expect(activeTitle()).toBe("a");
    key("ArrowDown");
    key("Enter");
    expect(openNoteByPath).toHaveBeenCalledWith("b.md");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("without hits the arrows and Enter do nothing and keep their default; Escape always closes", () => {
    const { input, onClose } = showModal();
    type(input, "zz");
    for (const k of ["ArrowDown", "ArrowUp", "Enter"]) {
      expect(fireEvent.keyDown(input, { key: k })).toBe(true); // not prevented
    }
    expect(openNoteByPath).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(input, { key: "Escape" })).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a hit with an empty title shows its path; the snippet keeps only the core's marks as markup", async () => {
    vi.useFakeTimers();
    const { input } = showModal();
    type(input, "b");
    act(() => void vi.advanceTimersByTime(180));
    await answer([hit("notes/untitled.md", "", "a &lt;b&gt; <mark>bold</mark> word")]);
    expect(activeTitle()).toBe("notes/untitled.md");
    const snippet = document.querySelector(".search-snippet")!;
    expect(snippet.textContent).toBe("a <b> bold word");
    expect(snippet.querySelector("mark")?.textContent).toBe("bold");
    expect(snippet.querySelector("b")).toBeNull();
  });

  it("a click on the backdrop closes, a click inside does not; hover activates, click opens", async () => {
    vi.useFakeTimers();
    const { input, onClose } = showModal();
    type(input, "q");
    act(() => void vi.advanceTimersByTime(180));
    await answer([hit("a.md"), hit("b.md")]);
    fireEvent.click(screen.getByRole("dialog", { name: "Search notes" }));
    fireEvent.click(input);
    expect(onClose).not.toHaveBeenCalled();
    const second = document.querySelector('[data-idx="1"]')!;
    fireEvent.mouseEnter(second);
    expect(activeTitle()).toBe("b");
    fireEvent.click(second);
    expect(openNoteByPath).toHaveBeenCalledWith("b.md");
    onClose.mockClear();
    fireEvent.click(document.querySelector(".search-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("paints the first hits of an answer at once and the rest after that frame; a key past them shows its hit at once", async () => {
    vi.useFakeTimers();
    const { input } = showModal();
    type(input, "n");
    act(() => void vi.advanceTimersByTime(180));
    await answer(Array.from({ length: 30 }, (_, i) => hit(`n${i}.md`)));
    const titles = () => [...document.querySelectorAll(".search-title")].map((e) => e.textContent);
    expect(titles()).toEqual(Array.from({ length: FIRST_PAINTED_HITS }, (_, i) => `n${i}`));
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(activeTitle()).toBe("n29");
    expect(document.querySelector('[data-idx="29"]')).not.toBeNull();
    type(input, "nn");
    act(() => void vi.advanceTimersByTime(180));
    await answer(Array.from({ length: 30 }, (_, i) => hit(`m${i}.md`)));
    expect(titles()).toHaveLength(FIRST_PAINTED_HITS);
    await act(async () => {
      vi.advanceTimersByTime(50);
      await settle();
    });
    expect(titles()).toHaveLength(30);
  });

  it("closing cancels the pending search", () => {
    vi.useFakeTimers();
    const { input } = showModal();
    type(input, "late");
    cleanup();
    act(() => void vi.advanceTimersByTime(500));
    expect(core.callsOf("search_notes")).toHaveLength(0);
  });
});

describe("hitsToRender", () => {
  it.each([
    [100, 0, false, FIRST_PAINTED_HITS],
    [5, 0, false, 5],
    [100, 40, false, 41],
    [100, 99, false, 100],
    [100, 0, true, 100],
    [0, 0, false, 0],
  ])("%i hits, active %i, settled %s: %i in the list", (total, active, settled, expected) => {
    expect(hitsToRender(total, active, settled)).toBe(expected);
  });
});

describe("BacklinksPanel", () => {
  const link = (path: string, title: string, linkText: string) => ({ id: `id-${path}`, path, title, linkText });

  it.each(["site/page.html", "old/PAGE.HTM"])("is absent for %s and when no note is open", (path) => {
    const { container, rerender } = render(<BacklinksPanel />);
    expect(container.innerHTML).toBe("");
    act(() => useApp.setState({ openNote: { path, id: "n", title: "" } }));
    rerender(<BacklinksPanel />);
    expect(container.innerHTML).toBe("");
  });

  it("a note nothing links to shows the header without a badge, and No backlinks when expanded", () => {
    useApp.setState({ openNote: { path: "a.md", id: "a", title: "A" } });
    render(<BacklinksPanel />);
    const header = screen.getByRole("button");
    expect(header.textContent).toBe("›Backlinks ");
    expect(document.querySelector(".backlinks-panel.collapsed")).toBeTruthy();
    fireEvent.click(header);
    expect(header.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("No backlinks")).toBeTruthy();
  });

  it("counts links, shows link text as text, falls back to the path, opens on click and stays expanded across notes", () => {
    useApp.setState({
      openNote: { path: "a.md", id: "a", title: "A" },
      backlinks: [link("b.md", "B", "see <A>"), link("b.md", "B", "again"), link("c/untitled.md", "", "")],
    });
    render(<BacklinksPanel />);
    expect(document.querySelector(".count")?.textContent).toBe("3");
    fireEvent.click(screen.getByRole("button"));
    const items = [...document.querySelectorAll(".backlink")];
    expect(items.map((i) => i.querySelector(".backlink-title")?.textContent)).toEqual(["B", "B", "c/untitled.md"]);
    expect(items[0].querySelector(".backlink-text")?.textContent).toBe("see <A>");
    expect(items[2].querySelector(".backlink-text")).toBeNull();
    fireEvent.click(items[2]);
    expect(openNoteByPath).toHaveBeenCalledWith("c/untitled.md");
    act(() => useApp.setState({ openNote: { path: "z.md", id: "z", title: "Z" }, backlinks: [] }));
    expect(screen.getByText("No backlinks")).toBeTruthy();
  });
});
