import { describe, expect, it } from "vitest";
import { placePopover } from "./placePopover";

const VIEW = { width: 800, height: 600 };

describe("placePopover", () => {
  it.each([
    // name, anchor, menu size, expected {left, top, maxHeight}
    ["fits below and to the right", { x: 100, y: 100 }, { width: 200, height: 300 }, { left: 100, top: 100, maxHeight: 584 }],
    ["touches the bottom margin exactly", { x: 100, y: 292 }, { width: 200, height: 300 }, { left: 100, top: 292, maxHeight: 584 }],
    ["flips above, ending at flipY", { x: 100, y: 500, flipY: 480 }, { width: 200, height: 300 }, { left: 100, top: 180, maxHeight: 584 }],
    ["flips above y when flipY is absent", { x: 100, y: 500 }, { width: 200, height: 300 }, { left: 100, top: 200, maxHeight: 584 }],
    ["fits neither way: clamped to the window", { x: 100, y: 300, flipY: 290 }, { width: 200, height: 400 }, { left: 100, top: 192, maxHeight: 584 }],
    ["fits neither way near the bottom: clamped up", { x: 100, y: 550, flipY: 100 }, { width: 200, height: 300 }, { left: 100, top: 292, maxHeight: 584 }],
    ["taller than the window: height capped", { x: 100, y: 50 }, { width: 200, height: 2000 }, { left: 100, top: 8, maxHeight: 584 }],
    ["opens to the left of x near the right edge", { x: 700, y: 100 }, { width: 200, height: 100 }, { left: 500, top: 100, maxHeight: 584 }],
    ["fits neither side: clamped horizontally", { x: 150, y: 100 }, { width: 700, height: 100 }, { left: 92, top: 100, maxHeight: 584 }],
    ["wider than the window: margin wins", { x: 150, y: 100 }, { width: 5000, height: 100 }, { left: 8, top: 100, maxHeight: 584 }],
  ])("%s", (_name, anchor, size, expected) => {
    expect(placePopover(anchor, size, VIEW)).toEqual(expected);
  });

  it("a tiny window gives no negative height and keeps the margin", () => {
    expect(placePopover({ x: 5, y: 5 }, { width: 100, height: 100 }, { width: 10, height: 10 })).toEqual({
      left: 8,
      top: 8,
      maxHeight: 0,
    });
  });

  it("honours another margin", () => {
    expect(placePopover({ x: 0, y: 0 }, { width: 50, height: 50 }, VIEW, 20)).toEqual({ left: 0, top: 0, maxHeight: 560 });
    expect(placePopover({ x: 790, y: 590 }, { width: 50, height: 50 }, VIEW, 20)).toEqual({ left: 740, top: 540, maxHeight: 560 });
  });
});
