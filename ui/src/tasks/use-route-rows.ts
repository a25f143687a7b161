// The saved routes and connections, read once, so destinations can be named by them.
import { useEffect, useState } from 'react';
import { type ChannelRow, listChannelRows, listRouteRows, type RouteRow } from '../data/channel-rows';

export function useRouteRows(): { routes: RouteRow[]; channels: ChannelRow[] } {
  const [rows, setRows] = useState<{ routes: RouteRow[]; channels: ChannelRow[] }>({ routes: [], channels: [] });
  useEffect(() => {
    let current = true;
    void Promise.all([listRouteRows(), listChannelRows()])
      .then(([routes, channels]) => current && setRows({ routes, channels }))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);
  return rows;
}
