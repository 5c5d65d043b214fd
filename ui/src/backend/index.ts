// The back-end client: the only way screens reach the back end.

export * from "./platform";
export { errorText } from "./errors";
export { matchesFilter } from "./events";
export type { SubscriptionFilter, Unsubscribe, EventHandler } from "./events";
export type { Transport, InvokeArgs, InvokeOptions } from "./transport";
export type { ShellService } from "./shell";
export type { UrlBuilders } from "./urls";
export type * from "./api";
export type * from "./types";
