import { MotionGlobalConfig } from "framer-motion";

// A hidden page's motion ends at once: its frames are never drawn, and an
// animation left running keeps the web process waking for them.
export function followVisibility(doc: Document, config: { skipAnimations?: boolean } = MotionGlobalConfig): () => void {
  const follow = () => {
    config.skipAnimations = doc.visibilityState === "hidden";
  };
  follow();
  doc.addEventListener("visibilitychange", follow);
  return () => doc.removeEventListener("visibilitychange", follow);
}
