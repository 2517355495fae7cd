import { useEffect, useSyncExternalStore } from "react";
import { LazyMotion, domAnimation } from "framer-motion";
import { App } from "./App";

// The route: the address after "#" up to its query or second "#"; none is "/".
function hashRoute(): string {
  const path = window.location.hash.slice(1).split(/[?#]/, 1)[0]!;
  return path === "" ? "/" : path;
}

// The route follows the history's moves and the redirect below.
const routeListeners = new Set<() => void>();

function subscribeRoute(listener: () => void): () => void {
  routeListeners.add(listener);
  window.addEventListener("popstate", listener);
  return () => {
    routeListeners.delete(listener);
    window.removeEventListener("popstate", listener);
  };
}

function redirectToRoot() {
  window.history.replaceState(window.history.state, "", "#/");
  for (const listener of routeListeners) listener();
}

// "/" is the only route; any other hash path goes back to it, replacing the
// history entry. The settings pages' motion components animate, exit and
// follow hover and press; none uses layout animations or dragging.
export function SettingsRoot() {
  const route = useSyncExternalStore(subscribeRoute, hashRoute);

  useEffect(() => {
    if (route !== "/") redirectToRoot();
  }, [route]);

  return <LazyMotion features={domAnimation}>{route === "/" ? <App /> : null}</LazyMotion>;
}
