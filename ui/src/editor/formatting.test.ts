import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { insertLink, MARKERS, toggleMarker } from "./formatting";
import { fakeView, marked, stateFrom } from "./testing/docWithSelection";

function run(text: string, marker: string) {
  const view = fakeView(stateFrom(text));
  const handled = toggleMarker(marker)(view);
  return { handled, text: marked(view.state), events: view.userEvents };
}

describe("toggleMarker", () => {
  it.each([
    ["empty caret gets both markers around it", "a‸b", MARKERS.bold, "a**‸**b"],
    ["pressed again at once removes them", "a**‸**b", MARKERS.bold, "a‸b"],
    ["bold word's inner text: one asterisk each side goes", "**«word»**", MARKERS.italic, "*«word»*"],
    ["selection with its own markers is unwrapped", "x «**word**» y", MARKERS.bold, "x «word» y"],
    ["plain selection is wrapped and stays on the text", "«word»", MARKERS.strike, "~~«word»~~"],
    ["inline code marker", "«x»", MARKERS.code, "`«x»`"],
    ["too short to hold both markers: wrapped", "«**»", MARKERS.bold, "**«**»**"],
    ["each range on its own, in one change", "«a» **«b»**", MARKERS.bold, "**«a»** «b»"],
    ["a surrogate pair is wrapped whole", "«😀»", MARKERS.italic, "*«😀»*"],
    ["an emoji before the range is no marker", "😀«a»😀", MARKERS.italic, "😀*«a»*😀"],
  ])("%s", (_, before, marker, after) => {
    const r = run(before, marker);
    expect(r.handled).toBe(true);
    expect(r.text).toBe(after);
    expect(r.events).toEqual(["input.format"]);
  });

  it("refuses a read-only state and changes nothing", () => {
    const view = fakeView(stateFrom("«a»", EditorState.readOnly.of(true)));
    expect(toggleMarker("**")(view)).toBe(false);
    expect(marked(view.state)).toBe("«a»");
  });
});

describe("insertLink", () => {
  it.each([
    ["«word»", "[word](‸)"],
    ["‸", "[](‸)"],
    ["«a» and «b»", "[a](‸) and [b](‸)"],
  ])("%s", (before, after) => {
    const view = fakeView(stateFrom(before));
    expect(insertLink(view)).toBe(true);
    expect(marked(view.state)).toBe(after);
    expect(view.userEvents).toEqual(["input.format"]);
  });
});
