export * from "react-dom";
