# fish completion for veltrano-cli. The bash completion, installed beside
# it, gives the answers, so both shells complete from one description.

set -g __veltrano_cli_bash (status dirname)/../../bash-completion/completions/veltrano-cli

function __veltrano_cli_complete
    bash $__veltrano_cli_bash (commandline -opc) (commandline -ct)
end

complete -c veltrano-cli -f -a '(__veltrano_cli_complete)'
