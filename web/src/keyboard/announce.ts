// A polite live region of the page's own, made when the page starts, so that
// screen readers hear each text set into it.
const id = "page-announcer";

export function installAnnouncer(doc: Document = document): HTMLElement {
  let region = doc.getElementById(id);
  if (!region) {
    region = doc.createElement("div");
    region.id = id;
    region.className = "visually-hidden";
    region.setAttribute("role", "status");
    region.setAttribute("aria-live", "polite");
    doc.body.appendChild(region);
  }
  return region;
}

export function announce(text: string, doc: Document = document): void {
  installAnnouncer(doc).textContent = text;
}
