// The signed-in user's ratings, read once per session and kept current after each rating.
import { useCallback, useEffect, useState } from 'react';
import { useCloudAccount } from '../../account';
import { listMyRatings, rateExtension } from './ratings';

export function useMyRatings() {
  const token = useCloudAccount((state) => state.authState?.sessionToken ?? null);
  const signedIn = useCloudAccount((state) => state.user !== null) && token !== null;
  const [ratings, setRatings] = useState<Record<string, number>>({});
  useEffect(() => {
    if (!signedIn) {
      setRatings({});
      return;
    }
    let live = true;
    void listMyRatings(token)
      .then((mine) => live && setRatings(mine))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [signedIn, token]);
  const rate = useCallback(
    async (id: string, rating: number) => {
      await rateExtension(token, id, rating);
      setRatings((current) => ({ ...current, [id]: rating }));
    },
    [token],
  );
  return { signedIn, ratings, rate };
}
