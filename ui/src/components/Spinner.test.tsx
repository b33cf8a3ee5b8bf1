import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Checkmark } from "./Checkmark";
import { Spinner } from "./Spinner";

afterEach(cleanup);

describe("Spinner and Checkmark", () => {
  it.each([
    [{}, "spinner spinner-sm spinner-inherit"],
    [{ size: "xs", tone: "on-accent" }, "spinner spinner-xs spinner-on-accent"],
    [{ size: "md", tone: "accent", className: "upload-spin" }, "spinner spinner-md spinner-accent upload-spin"],
  ] as const)("spinner %j has classes %j", (props, classes) => {
    const el = render(<Spinner {...props} />).container.firstElementChild!;
    expect(el.className).toBe(classes);
    expect(el.getAttribute("aria-hidden")).toBe("true");
  });

  it.each([
    [undefined, "checkmark checkmark-sm"],
    ["xs", "checkmark checkmark-xs"],
  ] as const)("checkmark of size %s", (size, classes) => {
    const svg = render(<Checkmark size={size} />).container.querySelector("svg")!;
    expect(svg.getAttribute("class")).toBe(classes);
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.querySelector("path")?.getAttribute("d")).toBe("M20 6 9 17l-5-5");
  });
});
