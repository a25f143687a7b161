// The signed-in user's ratings of catalogue extensions.
import { catalogJson } from './catalog-client';

export const RATING_VALUES = [1, 2, 3, 4, 5] as const;

const bearer = (token: string | null | undefined) => {
  if (!token) throw new Error('Sign in to rate extensions.');
  return { Authorization: `Bearer ${token}` };
};

/** Extension id → the user's rating. */
export async function listMyRatings(token: string | null | undefined): Promise<Record<string, number>> {
  const answer = await catalogJson('api/app/extensions/ratings', { headers: bearer(token) });
  const list = answer !== null && typeof answer === 'object' ? (answer as { ratings?: unknown }).ratings : undefined;
  const ratings: Record<string, number> = {};
  for (const entry of Array.isArray(list) ? list : []) {
    if (entry && typeof entry.extensionId === 'string' && typeof entry.rating === 'number') ratings[entry.extensionId] = entry.rating;
  }
  return ratings;
}

export async function rateExtension(token: string | null | undefined, id: string, rating: number): Promise<void> {
  if (!RATING_VALUES.includes(rating as 1)) throw new Error('Ratings go from 1 to 5.');
  await catalogJson(`api/app/extensions/ratings/${encodeURIComponent(id)}`, {
    method: 'PUT',
    headers: { ...bearer(token), 'Content-Type': 'application/json' },
    body: JSON.stringify({ rating }),
  });
}
