// How the page reaches its back end. The real window and the test host differ
// only in what the test host announces in the page itself; nothing else is
// used to tell them apart.

export const HOST_MARKER_NAME = "ostramere-host";

export interface HostMarker {
  /** Sent with every command and with the event stream request. */
  token: string;
  /** The custom scheme's base address as the test host serves it, if given. */
  schemeBase: string | null;
}

/** Reads `<meta name="ostramere-host" content="<token>" data-scheme-base="<url>">`. */
export function readHostMarker(doc: Pick<Document, "querySelector">): HostMarker | null {
  const meta = doc.querySelector(`meta[name="${HOST_MARKER_NAME}"]`);
  if (!meta) return null;
  const base = meta.getAttribute("data-scheme-base");
  return {
    token: meta.getAttribute("content") ?? "",
    schemeBase: base !== null && base.trim() !== "" ? base.trim() : null,
  };
}

/** The test host's event stream address for its token. */
export function eventStreamUrl(token: string): string {
  return "/events?token=" + encodeURIComponent(token);
}
