import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ICONS, type IconName } from "./icons";

afterEach(cleanup);

const svgOf = (name: IconName) => render(ICONS[name]).container.querySelector("svg")!;

describe("ICONS", () => {
  it("has the seven icons", () => {
    expect(Object.keys(ICONS).sort()).toEqual(["chevron", "folder", "lock", "note", "open", "shield", "spark"]);
  });

  it.each(["folder", "note", "open", "lock", "shield", "chevron"] as const)("%s is a round-capped line drawing in the text colour", (name) => {
    const svg = svgOf(name);
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect([svg.getAttribute("fill"), svg.getAttribute("stroke")]).toEqual(["none", "currentColor"]);
    expect([svg.getAttribute("stroke-linecap"), svg.getAttribute("stroke-linejoin")]).toEqual(["round", "round"]);
  });

  it.each(["folder", "note", "open", "lock", "shield", "chevron", "spark"] as const)("%s has a size of its own, the text's, and is decoration", (name) => {
    const svg = svgOf(name);
    expect([svg.getAttribute("width"), svg.getAttribute("height"), svg.getAttribute("aria-hidden")]).toEqual(["1em", "1em", "true"]);
  });

  it("the padlocks share their body and differ in the shackle", () => {
    const open = svgOf("open");
    const lock = svgOf("lock");
    expect(open.querySelector("rect")?.outerHTML).toBe(lock.querySelector("rect")?.outerHTML);
    expect(open.querySelector("path")?.getAttribute("d")).not.toBe(lock.querySelector("path")?.getAttribute("d"));
  });

  it("spark is filled, has no stroke and is hidden from assistive technology", () => {
    const svg = svgOf("spark");
    expect([svg.getAttribute("fill"), svg.getAttribute("stroke"), svg.getAttribute("aria-hidden")]).toEqual(["currentColor", "none", "true"]);
  });
});
