export { makeState } from "../unit/fixtures";
