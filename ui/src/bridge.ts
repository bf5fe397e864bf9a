// The one module that talks to the native side. The native side injects the transport
// as `__MESHLO__` into our own pages; component tests install a mock of it.

export interface MeshloTransport {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, listenerId: number): Promise<unknown>;
}

declare global {
  var __MESHLO__: MeshloTransport | undefined;
}

export type InvokeArgs = Record<string, unknown>;
export type EventHandler<T> = (payload: T) => void;
export type Unlisten = () => Promise<void>;

const NO_TRANSPORT = "The native bridge is not available: open this page in Harlix Meshlo.";

function transport(): MeshloTransport {
  const t = globalThis.__MESHLO__;
  if (!t) throw NO_TRANSPORT;
  return t;
}

// Rejections reach callers as plain strings, whatever the transport threw.
function asText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

async function call<T>(job: () => Promise<unknown>): Promise<T> {
  try {
    return (await job()) as T;
  } catch (reason) {
    throw asText(reason);
  }
}

export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return call<T>(() => transport().invoke(cmd, args));
}

// Resolves once the native side has registered the listener. The returned function
// stops delivery at once and unsubscribes on the native side; calling it again does nothing.
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  let active = true;
  const id = await call<number>(() =>
    transport().listen(event, (payload) => {
      if (active) handler(payload as T);
    }),
  );
  return async () => {
    if (!active) return;
    active = false;
    await call<unknown>(() => transport().unlisten(event, id));
  };
}

export type EventHandlers = readonly (readonly [event: string, handler: EventHandler<any>])[];

// Registers the listeners one after the other, each once the one before is confirmed, and
// answers the functions that remove those registered. A failed registration stops the
// chain and is passed to `onFailure`; `isRemoved` stops it too, once the caller is gone.
export async function listenInOrder(
  handlers: EventHandlers,
  isRemoved: () => boolean,
  onFailure: (error: unknown) => void,
): Promise<Unlisten[]> {
  const kept: Unlisten[] = [];
  try {
    for (const [event, handler] of handlers) {
      kept.push(await listen(event, handler));
      if (isRemoved()) break;
    }
  } catch (error) {
    onFailure(error);
  }
  return kept;
}
