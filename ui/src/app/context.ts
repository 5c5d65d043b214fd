// The fixed description of the desktop program as the page knows it. The
// native side holds the same values for the window it opens; the policy text
// here is the one served with every page document.

export const PRODUCT = {
  productName: "Ostramere",
  version: __OSTRAMERE_VERSION__,
  identifier: "org.ostramere.desktop",
  description: "Ostramere - the free desktop companion for Kolvintara Ketlo",
  packageName: "ostramere",
} as const;

/** The title bar once the program has started. */
export const WINDOW_TITLE = "Kolvintara Ostramere";

export const MAIN_WINDOW = {
  label: "main",
  title: "Ostramere",
  url: "index.html",
  width: 1200,
  height: 780,
  minWidth: 900,
  minHeight: 600,
} as const;

/** Where the page itself is served from in the desktop window. */
export const APP_SCHEME = "ostramere-app";
export const APP_PAGE_URL = `${APP_SCHEME}://localhost/index.html`;

/**
 * Scripts only from the page's own origin (no inline script, no eval); tiles
 * and media from the custom scheme; public tile and style services over
 * HTTPS; commands go to the page's own scheme.
 */
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "img-src 'self' data: blob: ostramere: https:",
  "media-src 'self' blob: ostramere:",
  "style-src 'self' 'unsafe-inline'",
  "script-src 'self'",
  "worker-src 'self' blob:",
  `connect-src 'self' ${APP_SCHEME}: ostramere: https:`,
  "base-uri 'none'",
  "form-action 'none'",
  "object-src 'none'",
  "frame-ancestors 'none'",
].join("; ");
