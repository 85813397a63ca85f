// The dark halo around the orb's counter as a picture painted once per text and size. As a text
// shadow it is blurred again on every frame the orb under it changes, which is most of what the
// small micro window costs a frame where the page paints in software; painted once into a canvas,
// the frame only copies it.

/** The halo's shadows, the widest last: the same as the `orb-count-halo` text shadow. */
export const HALO_SHADOWS: readonly { blur: number; color: string }[] = Object.freeze([
  { blur: 3, color: 'rgba(24, 12, 64, 0.6)' },
  { blur: 10, color: 'rgba(24, 12, 64, 0.5)' },
]);

/** CSS pixels the halo reaches past the text's box on every side (three standard deviations). */
export const HALO_PAD = Math.ceil(1.5 * Math.max(...HALO_SHADOWS.map((s) => s.blur)));

export interface HaloText {
  text: string;
  /** The text's font, as the CSS `font` shorthand. */
  font: string;
  /** The text's box in CSS pixels: its advance and its line. */
  width: number;
  height: number;
  ratio: number;
}

const pictures = new Map<string, HTMLCanvasElement>();
const KEPT = 24;

/**
 * The halo of `text` as its text shadow would paint it, on a canvas reaching `HALO_PAD` CSS pixels
 * past the text's box, at `ratio` device pixels per CSS pixel; null where a canvas cannot draw. The
 * same canvas is handed out again while it is not in the page; a copy when it is.
 */
export function haloPicture(halo: HaloText): HTMLCanvasElement | null {
  const key = `${halo.text}|${halo.font}|${halo.width}|${halo.height}|${halo.ratio}`;
  let picture = pictures.get(key);
  if (!picture) {
    const made = paintHalo(halo);
    if (!made) return null;
    picture = made;
    pictures.set(key, picture);
    while (pictures.size > KEPT) pictures.delete(pictures.keys().next().value!);
  }
  if (!picture.isConnected) return picture;
  const copy = document.createElement('canvas');
  copy.width = picture.width;
  copy.height = picture.height;
  copy.getContext('2d')?.drawImage(picture, 0, 0);
  return copy;
}

function paintHalo({ text, font, width, height, ratio }: HaloText): HTMLCanvasElement | null {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round((width + 2 * HALO_PAD) * ratio));
  canvas.height = Math.max(1, Math.round((height + 2 * HALO_PAD) * ratio));
  let context: CanvasRenderingContext2D | null;
  try {
    context = canvas.getContext('2d');
  } catch {
    // A page without canvases (a test's document) keeps the text shadow.
    return null;
  }
  if (!context) return null;
  context.font = font;
  context.textAlign = 'left';
  context.textBaseline = 'alphabetic';
  const metrics = context.measureText(text);
  // The line's baseline as the page lays it out: the font's ascent and descent (whole pixels)
  // centred in the line, the half leading rounded down. A figure of even width (the counter's) is
  // wider than the canvas's own by its space before the glyph.
  const ascent = Math.round(metrics.fontBoundingBoxAscent);
  const descent = Math.round(metrics.fontBoundingBoxDescent);
  const x = (HALO_PAD + Math.max(0, width - metrics.width)) * ratio;
  const y = (HALO_PAD + Math.floor((height - ascent - descent) / 2) + ascent) * ratio;
  context.scale(ratio, ratio);
  // Each shadow is cast by the text drawn far to the left, so that only the shadow falls in the
  // canvas; blur and offset are in device pixels (no transform applies to them). The widest first:
  // the first listed lies on top, as with text shadows.
  const away = canvas.width * 4;
  context.fillStyle = 'black';
  for (const shadow of [...HALO_SHADOWS].reverse()) {
    context.shadowColor = shadow.color;
    context.shadowBlur = shadow.blur * ratio;
    context.shadowOffsetX = away;
    context.fillText(text, (x - away) / ratio, y / ratio);
  }
  return canvas;
}
