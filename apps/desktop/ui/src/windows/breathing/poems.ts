// Short poems for the end of a session, three lines each.
export const POEMS: readonly (readonly [string, string, string])[] = [
  ['The kettle cools,', 'the window holds the light,', 'and you are here.'],
  ['One breath in,', 'one breath out,', 'the rest can wait.'],
  ['Shoulders low,', 'the hours soften,', 'your day goes on.'],
  ['Leaves let go', 'without a reason,', 'so can you.'],
  ['A slow tide', 'comes in and leaves', 'the shore lighter.'],
  ['Nothing to fix', 'in this moment,', 'only breathing.'],
  ['The screen can wait,', 'the sky is still', 'where you left it.'],
  ['Quiet as snow', 'settling on a roof,', 'rest a while.'],
  ['You came back', 'to the breath, as rivers', 'come back to the sea.'],
  ['Small pause, wide sky,', 'the noise grows distant,', 'well done.'],
];

export const pickPoem = (random: () => number = Math.random) => POEMS[Math.min(POEMS.length - 1, Math.floor(random() * POEMS.length))];
