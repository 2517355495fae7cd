import { useEffect, useState } from "react";
import { LazyMotion, domAnimation } from "framer-motion";
import { App } from "./App";

// The route: the address after "#" up to its query or second "#"; none is "/".
function hashRoute(): string {
  const path = window.location.hash.slice(1).split(/[?#]/, 1)[0]!;
  return path === "" ? "/" : path;
}

// "/" is the only route; any other hash path goes back to it, replacing the
// history entry. The settings pages' motion components animate, exit and
// follow hover and press; none uses layout animations or dragging.
export function SettingsRoot() {
  const [route, setRoute] = useState(hashRoute);

  useEffect(() => {
    const follow = () => setRoute(hashRoute());
    window.addEventListener("popstate", follow);
    return () => window.removeEventListener("popstate", follow);
  }, []);

  useEffect(() => {
    if (route === "/") return;
    window.history.replaceState(window.history.state, "", "#/");
    setRoute("/");
  }, [route]);

  return <LazyMotion features={domAnimation}>{route === "/" ? <App /> : null}</LazyMotion>;
}
