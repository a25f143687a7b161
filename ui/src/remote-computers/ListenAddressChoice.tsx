import { addressLabel, THIS_COMPUTER_ONLY, useDirectSharing } from './direct-sharing-store';

const EVERY_ADDRESS = '';

/** Which of this computer's addresses sharing over the network listens on. */
export function ListenAddressChoice() {
  const { addresses, listenAddress, setListenAddress } = useDirectSharing();
  const own = addresses.filter((entry) => entry.kind !== 'hostname' && entry.address !== THIS_COMPUTER_ONLY);
  const listed = listenAddress === null || listenAddress === THIS_COMPUTER_ONLY || own.some((entry) => entry.address === listenAddress);
  return (
    <label className="listen-address-choice">
      Listen on{' '}
      <select
        name="direct-listen-address"
        value={listenAddress ?? EVERY_ADDRESS}
        onChange={(event) => void setListenAddress(event.target.value === EVERY_ADDRESS ? null : event.target.value)}
      >
        <option value={EVERY_ADDRESS}>Every address of this computer</option>
        {own.map(({ kind, address }) => (
          <option key={address} value={address}>{`${addressLabel(kind)} (${address})`}</option>
        ))}
        <option value={THIS_COMPUTER_ONLY}>This computer only, for a tunnel or proxy</option>
        {!listed && <option value={listenAddress}>{listenAddress}</option>}
      </select>
    </label>
  );
}
