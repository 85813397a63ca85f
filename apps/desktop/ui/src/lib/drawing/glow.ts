// The flat orb's glow as a picture painted once. Blurred shadows that follow a breathing disc are
// painted again for every frame it changes, and with three wide blurs a frame costs tens of
// milliseconds where the page paints in software; painted once into a canvas per size, the
// fullest glow is only scaled with the disc and faded.
import { glowLayers } from './helpers';

export interface GlowPicture {
  canvas: HTMLCanvasElement;
  /** CSS pixels the picture reaches past the disc on every side. */
  pad: number;
}

const pictures = new Map<string, GlowPicture>();
const KEPT = 2;

/**
 * The fullest glow around a round disc `size` CSS pixels across, as the shadows of `glowLayers`
 * would paint it outside the disc, at `ratio` device pixels per CSS pixel. The picture is kept and
 * handed out again: it is drawn from, never put in the page itself.
 */
export function glowPicture(size: number, ratio: number): GlowPicture | null {
  const key = `${size}:${ratio}`;
  let picture = pictures.get(key);
  if (!picture) {
    const made = paintGlow(size, ratio);
    if (!made) return null;
    picture = made;
    pictures.set(key, picture);
    while (pictures.size > KEPT) pictures.delete(pictures.keys().next().value!);
  }
  return picture;
}

function paintGlow(size: number, ratio: number): GlowPicture | null {
  const layers = glowLayers(1);
  // Every pixel the picture covers is painted again whenever the disc changes, so it reaches no
  // further than the glow shows: one standard deviation (half the blur radius) past the spread of
  // the faintest shadow, whose last few levels of 255 fade out towards the picture's edge.
  const pad = Math.ceil(Math.max(...layers.map((l) => l.spread + 0.5 * l.blur)) + 2);
  const side = Math.max(1, Math.round((size + 2 * pad) * ratio));
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = side;
  const context = canvas.getContext('2d');
  if (!context) return null;
  const centre = side / 2;
  const radius = (size / 2) * ratio;
  // Each shadow is cast by a circle drawn far to the left, so that only its shadow falls in the
  // canvas; blur and offset are in device pixels (no transform applies to them). The widest
  // shadow first: the first listed lies on top, as with box shadows.
  const away = side * 4;
  for (const layer of [...layers].reverse()) {
    context.shadowColor = `rgba(140, 120, 250, ${layer.alpha})`;
    context.shadowBlur = layer.blur * ratio;
    context.shadowOffsetX = away;
    context.beginPath();
    context.arc(centre - away, centre, radius + layer.spread * ratio, 0, 2 * Math.PI);
    context.fill();
  }
  // The faint rest fades out before the edge rather than stop at it.
  context.shadowColor = 'transparent';
  context.globalCompositeOperation = 'destination-in';
  const fade = context.createRadialGradient(centre, centre, radius, centre, centre, centre);
  fade.addColorStop(0, 'rgba(0, 0, 0, 1)');
  fade.addColorStop(0.7, 'rgba(0, 0, 0, 1)');
  fade.addColorStop(1, 'rgba(0, 0, 0, 0)');
  context.fillStyle = fade;
  context.fillRect(0, 0, side, side);
  // A box shadow is not painted beneath its box.
  context.fillStyle = 'black';
  context.globalCompositeOperation = 'destination-out';
  context.beginPath();
  context.arc(centre, centre, radius, 0, 2 * Math.PI);
  context.fill();
  return { canvas, pad };
}
