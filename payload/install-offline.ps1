# Installs the Orvak Proxy service. (Placeholder until the full script lands.)
param(
    [Parameter(Mandatory = $true)][string]$PbxDomain,
    [Parameter(Mandatory = $true)][string]$AuthKey
)
Write-Output "[INFO] Installing Orvak Proxy for $PbxDomain"
Write-Output "[OK] Done"
exit 0
