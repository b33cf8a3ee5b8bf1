import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Wordmark } from "./Wordmark";

afterEach(cleanup);

describe("Wordmark", () => {
  it("is one labelled image holding the ink and the silver picture", () => {
    render(<Wordmark className="home-wordmark" />);
    const mark = screen.getByRole("img", { name: "Corvelle" });
    expect(mark.className).toBe("wordmark home-wordmark");
    const imgs = [...mark.querySelectorAll("img")];
    expect(imgs.map((i) => i.className)).toEqual(["wordmark-img wordmark-ink", "wordmark-img wordmark-silver"]);
    expect(imgs.map((i) => i.getAttribute("alt"))).toEqual(["", ""]);
    expect(imgs[0].getAttribute("src")).toMatch(/wordmark-ink.*\.png/);
    expect(imgs[1].getAttribute("src")).toMatch(/wordmark-silver.*\.png/);
  });
});
