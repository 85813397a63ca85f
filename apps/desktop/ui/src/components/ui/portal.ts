/** Where layered surfaces go: #page-root, else #root, else the body. */
export function portalContainer(): HTMLElement {
  return document.getElementById('page-root') ?? document.getElementById('root') ?? document.body;
}
