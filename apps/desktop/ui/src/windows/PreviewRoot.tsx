// The hidden preview window draws nothing.
export default function PreviewRoot() {
  return null;
}
