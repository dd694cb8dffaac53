#!/bin/bash
# Runs Debian's OpenSSH sshd as a throw-away test peer without touching this machine's accounts:
# inside a private mount namespace, copies of passwd/shadow/group with one extra user, a minimal
# PAM stack and a tmpfs /run are bind-mounted over the real ones, and sshd listens on 127.0.0.1.
#
#   sshd_peer.sh DIR PORT [sshd -o option ...]
#
# DIR receives the keys, the configuration and the account's home. The user is "cvtest" with the
# password "cvpass"; DIR/client_key(.pub) is a key that the account accepts for OpenSSH's own client.
# The script ends by exec'ing sshd in the foreground, so its pid is sshd's pid.
set -eu
dir=$1; port=$2; shift 2
user=cvtest; password=cvpass; uid=64123
[ "$(id -u)" = 0 ] || { echo "sshd_peer.sh: needs root" >&2; exit 2; }
mkdir -p "$dir/etc/pam.d" "$dir/home"
dir=$(cd "$dir" && pwd)
home=$dir/home
chmod 755 "$dir" "$home"

for t in ecdsa rsa ed25519; do
    [ -f "$dir/host_$t" ] && continue
    case $t in ecdsa) bits="-b 256";; rsa) bits="-b 3072";; *) bits="";; esac
    ssh-keygen -q -t $t $bits -N '' -C corvale-test -f "$dir/host_$t"
done
[ -f "$dir/client_key" ] || ssh-keygen -q -t ecdsa -b 256 -N '' -C corvale-test -f "$dir/client_key"
install -d -m 700 -o $uid -g $uid "$home/.ssh"
install -m 600 -o $uid -g $uid "$dir/client_key.pub" "$home/.ssh/authorized_keys"
chown $uid:$uid "$home"

hash=$(openssl passwd -6 "$password")
grep -v "^$user:" /etc/passwd > "$dir/etc/passwd"
echo "$user:x:$uid:$uid:Corvale test:$home:/bin/bash" >> "$dir/etc/passwd"
grep -v "^$user:" /etc/group > "$dir/etc/group"
echo "$user:x:$uid:" >> "$dir/etc/group"
grep -v "^$user:" /etc/shadow > "$dir/etc/shadow"
echo "$user:$hash:19000:0:99999:7:::" >> "$dir/etc/shadow"
chown root:shadow "$dir/etc/shadow"; chmod 0640 "$dir/etc/shadow"
chmod 0644 "$dir/etc/passwd" "$dir/etc/group"
cat > "$dir/etc/pam.d/sshd" <<PAM
auth     required pam_unix.so nodelay
account  required pam_unix.so
session  required pam_unix.so
PAM

cat > "$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_ecdsa
HostKey $dir/host_rsa
HostKey $dir/host_ed25519
PidFile $dir/sshd.pid
KexAlgorithms ecdh-sha2-nistp256
Ciphers aes128-ctr,aes256-ctr
MACs hmac-sha2-256
UsePAM yes
PasswordAuthentication yes
KbdInteractiveAuthentication yes
PubkeyAuthentication yes
AuthorizedKeysFile .ssh/authorized_keys
PermitRootLogin no
AllowUsers $user
StrictModes no
PrintMotd no
PrintLastLog no
UseDNS no
LogLevel VERBOSE
MaxAuthTries 10
CONF

opts=()
for o in "$@"; do opts+=(-o "$o"); done
exec unshare -m -- /bin/bash -c '
    set -e
    dir=$1; shift
    mount --bind "$dir/etc/passwd" /etc/passwd
    mount --bind "$dir/etc/shadow" /etc/shadow
    mount --bind "$dir/etc/group" /etc/group
    mount --bind "$dir/etc/pam.d/sshd" /etc/pam.d/sshd
    mount -t tmpfs -o mode=755 tmpfs /run
    mkdir -m 755 /run/sshd
    exec /usr/sbin/sshd -D -e -f "$dir/sshd_config" "$@"
' sshd-peer "$dir" "${opts[@]}"
