import { cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Avatar } from "./Avatar";
import * as generator from "./avatarSvg";
import { avatarDataUrl, avatarSvg } from "./avatarSvg";

vi.mock("./avatarSvg", async (importOriginal) => {
  const real = await importOriginal<typeof import("./avatarSvg")>();
  return { ...real, avatarDataUrl: vi.fn(real.avatarDataUrl) };
});
import { PRESENCE_COLORS } from "./presence";

afterEach(cleanup);

const img = (container: HTMLElement) => container.querySelector(".avatar > img") as HTMLImageElement;

describe("avatarSvg", () => {
  it("is the same picture for the same seed and another for another seed", () => {
    expect(avatarSvg("Ada Lovelace")).toBe(avatarSvg("Ada Lovelace"));
    expect(avatarSvg("Ada Lovelace")).not.toBe(avatarSvg("Grace Hopper"));
  });

  it("is a circle on one of the identity colours", () => {
    const svg = avatarSvg("Ada");
    expect(svg.startsWith("<svg")).toBe(true);
    const fills = [...svg.matchAll(/fill="(#[0-9a-f]{6})"/gi)].map((m) => m[1].toLowerCase());
    expect(fills.some((f) => (PRESENCE_COLORS as readonly string[]).includes(f))).toBe(true);
    expect(svg).toMatch(/rx="[\d.]+"/);
  });
});

describe("Avatar", () => {
  // the generator loads on first use; these wait until the portrait is there
  const shown = (container: HTMLElement) => waitFor(() => expect(img(container)).not.toBeNull());

  it("keeps the empty circle until the generator has loaded, then shows the portrait", async () => {
    vi.resetModules();
    const fresh = await import("./Avatar");
    const { container } = render(<fresh.Avatar label="Ada" />);
    const avatar = container.querySelector(".avatar")!;
    expect(avatar.getAttribute("aria-hidden")).toBe("true");
    expect(avatar.children).toHaveLength(0);
    await shown(container);
    expect(container.querySelector(".avatar")).toBe(avatar);
    expect(img(container).getAttribute("src")).toBe(avatarDataUrl("Ada"));
  });

  it("shows the generated picture of the label as an image, never as markup", async () => {
    const hostile = `<img src=x onerror="alert(1)"><svg onload="alert(2)">`;
    const { container } = render(<Avatar label={hostile} />);
    await shown(container);
    const avatar = container.querySelector(".avatar")!;
    expect(avatar.getAttribute("aria-hidden")).toBe("true");
    expect(avatar.querySelector("svg")).toBeNull();
    expect(avatar.children).toHaveLength(1);
    expect(img(container).getAttribute("src")).toBe(avatarDataUrl(hostile));
    expect(img(container).getAttribute("src")!.startsWith("data:image/svg+xml")).toBe(true);
    expect(img(container).getAttribute("alt")).toBe("");
  });

  it("generates the picture once per label, not once per render", async () => {
    const first = render(<Avatar label="Warm-up" />);
    await shown(first.container);
    first.unmount();
    const generate = vi.mocked(generator.avatarDataUrl);
    generate.mockClear();
    const { rerender } = render(<Avatar label="Ada" />);
    rerender(<Avatar label="Ada" />);
    rerender(<Avatar label="Ada" image="https://example.test/x.png" />);
    expect(generate).toHaveBeenCalledTimes(1);
    rerender(<Avatar label="Grace" />);
    expect(generate).toHaveBeenCalledTimes(2);
  });

  it("uses ? as the seed of an empty label", async () => {
    const { container } = render(<Avatar label="" />);
    await shown(container);
    expect(img(container).getAttribute("src")).toBe(avatarDataUrl("?"));
  });

  it("shows the given image, falls back on failure, and tries a new image again", async () => {
    const { container, rerender } = render(<Avatar label="Ada" image="https://example.test/a.png" />);
    expect(img(container).getAttribute("src")).toBe("https://example.test/a.png");
    expect(img(container).getAttribute("referrerpolicy")).toBe("no-referrer");
    fireEvent.error(img(container));
    await waitFor(() => expect(img(container)?.getAttribute("src")).toBe(avatarDataUrl("Ada")));

    rerender(<Avatar label="Ada" image="https://example.test/b.png" />);
    expect(img(container).getAttribute("src")).toBe("https://example.test/b.png");
    // Back to the address that failed before: it gets another chance too.
    rerender(<Avatar label="Ada" image="https://example.test/a.png" />);
    expect(img(container).getAttribute("src")).toBe("https://example.test/a.png");
  });
});
