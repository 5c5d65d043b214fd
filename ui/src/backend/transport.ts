// The command channel: every back-end command is one same-origin POST to
// "/ipc/<command>", answered with the JSON result (HTTP 200) or a JSON string
// holding the failure text (any other status).

import type { EventHub, EventHandler, SubscriptionFilter, Unsubscribe } from "./events";
import type { EventName, EventPayloads } from "./types";

/** JSON arguments, or the raw bytes of a body (`save_file`). */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** The one seam between the page and the back end; tests put a fake here. */
export interface Transport {
  invoke<T = unknown>(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;
  subscribe<E extends EventName>(
    event: E,
    filter: SubscriptionFilter,
    handler: EventHandler<EventPayloads[E]>,
  ): Promise<Unsubscribe>;
}

export const COMMAND_PATH = "/ipc/";
export const TOKEN_HEADER = "x-ostramere-token";

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface TransportSetup {
  fetch: FetchLike;
  events: EventHub;
  /** The test host's token; absent in the native window. */
  token?: string | null;
}

function isBytes(args: InvokeArgs | undefined): args is Uint8Array | ArrayBuffer {
  return args instanceof Uint8Array || args instanceof ArrayBuffer;
}

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

/** The text of a failed command: the back end sends it as a JSON string. */
function failureText(body: string, status: number): string {
  try {
    const value: unknown = JSON.parse(body);
    if (typeof value === "string") return value;
  } catch {
    // not JSON: the plain body is still the best text there is
  }
  const plain = body.trim();
  return plain !== "" ? plain : `The back end answered HTTP ${status} without a message`;
}

export function createTransport(setup: TransportSetup): Transport {
  const token = setup.token ?? null;

  async function invoke<T>(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
    const headers: Record<string, string> = { ...(options?.headers ?? {}) };
    let body: BodyInit;
    if (isBytes(args)) {
      headers["Content-Type"] = "application/octet-stream";
      body = args as BodyInit;
    } else {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(args ?? {});
    }
    if (token !== null) headers[TOKEN_HEADER] = token;

    let reply: Response;
    let text: string;
    try {
      reply = await setup.fetch(COMMAND_PATH + command, { method: "POST", headers, body });
      text = await reply.text();
    } catch (err) {
      // Rejections are always texts, as the back end's own failures are.
      throw messageOf(err);
    }
    if (reply.status !== 200) throw failureText(text, reply.status);
    if (text.trim() === "") return null as T;
    try {
      return JSON.parse(text) as T;
    } catch {
      throw `The back end's answer to ${command} is not JSON`;
    }
  }

  function subscribe<E extends EventName>(
    event: E,
    filter: SubscriptionFilter,
    handler: EventHandler<EventPayloads[E]>,
  ): Promise<Unsubscribe> {
    return Promise.resolve(setup.events.listen(event, filter, handler as EventHandler));
  }

  return { invoke, subscribe };
}
