import { describe, expect, it } from "vitest";
import { lookup } from "./assetServer";

const files = new Map(
  ["/index.html", "/prompt.html", "/assets/main-abc.js", "/assets/main-abc.css", "/logo.svg"].map((p) => [
    p,
    Buffer.from(p),
  ]),
);

describe("page server lookup", () => {
  it.each([
    ["/", "/index.html", "text/html"],
    ["/?window=quick-add", "/index.html", "text/html"],
    ["/index.html#/settings", "/index.html", "text/html"],
    ["/assets/main-abc.js", "/assets/main-abc.js", "text/javascript"],
    ["/assets/main-abc.css", "/assets/main-abc.css", "text/css"],
    ["/logo.svg", "/logo.svg", "image/svg+xml"],
    ["/prompt", "/prompt.html", "text/html"],
    ["/assets/", "/index.html", "text/html"],
    ["/no/such/page", "/index.html", "text/html"],
    ["/no/such.js", "/index.html", "text/javascript"],
    ["/%69ndex.html", "/index.html", "text/html"],
  ])("%s serves %s as %s", (address, file, type) => {
    const answer = lookup(files, address);
    expect([answer.status, answer.body.toString(), answer.contentType]).toEqual([200, file, type]);
  });
});
